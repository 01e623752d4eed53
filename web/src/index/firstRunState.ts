// Whether this machine has accepted the agreements and finished the first-time setup.
import { storageGet, storageSet } from '../lib/storage';

export const AGREEMENT_KEY = 'nubix.agreement.v4-en';
export const SETUP_DONE_KEY = 'nubix.setup.done.v1';

export const agreementAccepted = () => storageGet(AGREEMENT_KEY) === '1';
export const markAgreementAccepted = () => storageSet(AGREEMENT_KEY, '1');
export const setupDone = () => storageGet(SETUP_DONE_KEY) === '1';
export const markSetupDone = () => storageSet(SETUP_DONE_KEY, '1');
